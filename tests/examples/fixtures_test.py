#!/usr/bin/env python3
"""The example policies on real Terraform output.

  fixtures_test.py <planwarden> <fixtures directory>

Runs every example policy of examples/policies, and the demo policy, on
every real file of its stage in the fixtures directory (configuration/ for
pre_plan, plan/ for pre_apply, state/ for post_apply and pre_destroy) and
compares the report with EXPECTED: per policy and file, the rules that fail
and what each one's message lists (addresses, in the order of the file). A
file of the stage that the table does not list must pass; no file may end in
an error. RUNS adds policies with a pattern or tag name changed, so that
rules are also seen passing and failing on real resources they would
otherwise not reach.

The expected addresses were read from the files themselves, not from the
policies' output. Exits with 77 (skipped) when the fixtures are absent.
"""

import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
STAGE_DIRS = {"pre_plan": "configuration", "pre_apply": "plan", "post_apply": "state", "pre_destroy": "state"}
VIOLATION = re.compile(r"^- Rule: (\S+)\n  Description: .*\n  Message: [^:\n]*: (.*)\n\n", re.M)

# The resources of aws-55-resources-tf012.json that can carry tags: none has
# an Owner tag, so each fails both the Owner-and-CostCenter rule and the
# Owner-and-Environment rule.
AWS55_WITHOUT_OWNER = [
    "aws_db_instance.default",
    "aws_db_option_group.default",
    "aws_db_parameter_group.default",
    "aws_db_subnet_group.default",
    "aws_ebs_snapshot.example_snapshot",
    "aws_ebs_volume.web_host_storage",
    "aws_ecr_repository.repository",
    "aws_eks_cluster.eks_cluster",
    "aws_elasticsearch_domain.monitoring-framework",
    "aws_elb.weblb",
    "aws_flow_log.vpcflowlogs",
    "aws_iam_role.ec2role",
    "aws_iam_role.iam_for_eks",
    "aws_iam_role.iam_for_lambda",
    "aws_iam_user.user",
    "aws_instance.db_app",
    "aws_instance.web_host",
    "aws_internet_gateway.web_igw",
    "aws_kms_key.logs_key",
    "aws_lambda_function.analysis_lambda",
    "aws_neptune_cluster.default",
    "aws_neptune_cluster_instance.default[0]",
    "aws_network_interface.web-eni",
    "aws_route_table.web_rtb",
    "aws_s3_bucket.data",
    "aws_s3_bucket.data_science",
    "aws_s3_bucket.financials",
    "aws_s3_bucket.flowbucket",
    "aws_s3_bucket.logs",
    "aws_s3_bucket.operations",
    "aws_s3_bucket_object.data_object",
    "aws_security_group.default",
    "aws_security_group.web-node",
    "aws_subnet.eks_subnet1",
    "aws_subnet.eks_subnet2",
    "aws_subnet.web_subnet",
    "aws_subnet.web_subnet2",
    "aws_vpc.eks_vpc",
    "aws_vpc.web_vpc",
]

# The twelve instances of aws-ec2-rds-prior-state-tf014.json, in the order of
# the file: the ones numbered 1 and [0] are left unchanged (no-op), with an
# unencrypted root volume; the others are created. All are t3.nano and none
# has a tag.
EC2RDS_INSTANCES = [
    f"{module}aws_instance.{prefix}{name}"
    for module, prefix in (("", "instance_"), ("module.instances.", "module_instance_"))
    for name in ("1", "2", "counted[0]", "counted[1]", 'named["test.1"]', 'named["test.2"]')
]
EC2RDS_UNCHANGED = [a for a in EC2RDS_INSTANCES if a.endswith(("_1", "[0]", '"test.1"]'))]
EC2RDS_DB_MODULE = [
    "module.db.module.{0}.module.db_instance.aws_db_instance.this[0]",
    "module.db.module.{0}.module.db_instance.aws_iam_role.enhanced_monitoring[0]",
    "module.db.module.{0}.module.db_option_group.aws_db_option_group.this[0]",
    "module.db.module.{0}.module.db_parameter_group.aws_db_parameter_group.this[0]",
    "module.db.module.{0}.module.db_subnet_group.aws_db_subnet_group.this[0]",
]
EC2RDS_VPCS = ["module.db.aws_default_vpc.default", "module.instances.aws_default_vpc.default"]


def in_file_order(*groups):
    """The addresses sorted as the file lists them (by address)."""
    return sorted(a for g in groups for a in g)


# The two fragments of Azure plans hold only planned_values (a root_module)
# or only its child_modules: no pre-apply policy may judge them as a plan.
LISTING = {"input_document_kind": ["a module listing (root_module or child_modules alone) was given where a plan is read."]}
FRAGMENTS = {"plan/azurerm-caf-planned-values-fragment-1_4mb.json": LISTING,
             "plan/azurerm-caf-root-module-fragment-2_5mb.json": LISTING}

EXPECTED = {
    "policies/aws_configuration.yaml": {},
    "policies/aws_encryption.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_volumes_encrypted": ["aws_db_instance.default", "aws_neptune_cluster.default"],
            # encrypt_at_rest and node_to_node_encryption only known after apply
            "aws_search_domains_encrypted": ["aws_elasticsearch_domain.monitoring-framework"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_volumes_encrypted": in_file_order(EC2RDS_UNCHANGED, [
                "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_db_instance.this[0]",
            ]),
        },
        **FRAGMENTS,
    },
    "policies/aws_instance_types.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_allowed_instance_types": ["aws_instance.db_app", "aws_instance.web_host"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_allowed_instance_types": in_file_order(EC2RDS_INSTANCES),
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "aws_allowed_instance_types": ["module.myapp-asg.aws_launch_configuration.lc"],
        },
        **FRAGMENTS,
    },
    "policies/aws_required_tags.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_required_tags": AWS55_WITHOUT_OWNER,
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "aws_required_tags": in_file_order(EC2RDS_INSTANCES, EC2RDS_VPCS,
                                               [a.format(m) for m in ("db_1", "db_2") for a in EC2RDS_DB_MODULE]),
        },
        "plan/aws-lambda-drift-delete-update.json": {
            "aws_required_tags": [
                "aws_cloudwatch_event_rule.metrics_schedule",
                "aws_cloudwatch_log_group.log_group",
                "aws_iam_role.lambda_execution_role",
                "aws_lambda_function.lambda",
                "aws_security_group.lambda_sg",
                "aws_ssm_parameter.lambda_sg_id",
            ],
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "aws_required_tags": [
                "aws_iam_role.instance_role",
                "aws_iam_role.lambda_role",
                "aws_security_group.lambda_sg",
                "module.alb.aws_alb.alb",
                "module.alb.aws_alb_target_group.alb",
                "module.alb.aws_security_group.alb",
                "module.lambda_TFUpgradeTest.aws_lambda_function.lambda",
                "module.myapp-asg.aws_autoscaling_group.asg",
                "module.myapp-asg.aws_security_group.sg_asg",
                "module.myapp-asg.module.iam.aws_iam_role.role",
            ],
        },
        "plan/aws-tags-variety.json": {
            "aws_required_tags": [
                "aws_autoscaling_group.example",
                "aws_autoscaling_group.example2",
                "aws_dynamodb_table.basic-dynamodb-table",
            ],
        },
        **FRAGMENTS,
    },
    "policies/aws_s3_public_access.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_s3_no_public_acl": ["aws_s3_bucket.data"],
        },
        **FRAGMENTS,
    },
    "policies/aws_security_groups.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "aws_sg_open_ingress": ["aws_security_group.web-node"],
        },
        **FRAGMENTS,
    },
    "policies/azure_locations.yaml": {
        "plan/azurerm-firewall-minified.json": {
            "azure_allowed_locations": [
                "azurerm_firewall.non_usage",
                "azurerm_firewall.premium",
                "azurerm_firewall.premium_virtual_hub",
                "azurerm_firewall.standard",
                "azurerm_firewall.standard_virtual_hub",
            ],
        },
        **FRAGMENTS,
    },
    "policies/azure_network_rules.yaml": {
        "plan/azurerm-random-modules-read.json": {
            "azure_no_open_inbound": [
                "module.linuxservers-fail.azurerm_network_security_rule.vm",
                "module.windowsservers-pass.azurerm_network_security_rule.vm",
            ],
        },
        **FRAGMENTS,
    },
    "policies/azure_resource_group_tags.yaml": {
        "plan/azurerm-firewall-minified.json": {
            "azure_resource_group_tags": ["azurerm_resource_group.example"],
        },
        "plan/azurerm-random-modules-read.json": {
            "azure_resource_group_tags": ["azurerm_resource_group.main"],
        },
        **FRAGMENTS,
    },
    "policies/azure_storage.yaml": {**FRAGMENTS},
    "policies/database_deletes.yaml": {**FRAGMENTS},
    "policies/deletion_protection.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "deletion_protection_on": ["aws_db_instance.default", "aws_neptune_cluster.default"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "deletion_protection_on": [
                "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
                "module.db.module.db_2.module.db_instance.aws_db_instance.this[0]",
            ],
        },
        **FRAGMENTS,
    },
    "policies/destroy_guard.yaml": {
        "state/aws-ec2-rds-state-tf014.json": {
            "protect_databases": ["module.db.module.db_1.module.db_instance.aws_db_instance.this[0]"],
        },
    },
    "policies/gcp_compute.yaml": {
        # A GKE cluster in us-central1 whose node_config asks for
        # "test-machine_type".
        "plan/google-container-cluster-create.json": {
            "gcp_allowed_machine_types": ["google_container_cluster.full_list_default_1"],
            "gcp_allowed_zones": ["google_container_cluster.full_list_default_1"],
        },
        # An unchanged disk in us-central1-a.
        "plan/google-disk-drift-update-prior-state.json": {
            "gcp_allowed_zones": ["google_compute_disk.my-disk"],
        },
        **FRAGMENTS,
    },
    "policies/gcp_firewall.yaml": {**FRAGMENTS},
    "policies/gcp_labels.yaml": {
        "plan/google-container-cluster-create.json": {
            "gcp_team_label": ["google_container_cluster.full_list_default_1"],
        },
        # Unchanged, labelled, and without a team label.
        "plan/google-disk-drift-update-prior-state.json": {
            "gcp_team_label": ["google_compute_disk.my-disk", "google_project.my_project", "google_storage_bucket.my-bucket"],
        },
        **FRAGMENTS,
    },
    "policies/gcp_storage.yaml": {
        # Unchanged; its provider plans no public_access_prevention at all.
        "plan/google-disk-drift-update-prior-state.json": {
            "gcp_bucket_uniform_access": ["google_storage_bucket.my-bucket"],
        },
        **FRAGMENTS,
    },
    "policies/public_ips.yaml": {
        "state/aws-ec2-rds-state-tf014.json": {
            "no_public_addresses": [
                "aws_instance.instance_1",
                "aws_instance.instance_counted[0]",
                'aws_instance.instance_named["test.1"]',
                "module.instances.aws_instance.module_instance_1",
                "module.instances.aws_instance.module_instance_counted[0]",
                'module.instances.aws_instance.module_instance_named["test.1"]',
            ],
        },
    },
    "demo/policy.yaml": {
        "plan/aws-55-resources-tf012.json": {
            "require_owner_tags": AWS55_WITHOUT_OWNER,
            "allowed_instance_types": ["aws_instance.db_app=t2.nano", "aws_instance.web_host=t2.nano"],
            "no_public_buckets": ["aws_s3_bucket.data(public-read)"],
            "no_open_ssh": ["aws_security_group.web-node"],
            "change_budget": ["55 changes"],
        },
        "plan/aws-ec2-rds-prior-state-tf014.json": {
            "require_owner_tags": in_file_order(EC2RDS_INSTANCES, EC2RDS_VPCS),
            "allowed_instance_types": [a + "=t3.nano" for a in in_file_order(EC2RDS_INSTANCES)],
            "encrypted_root_volumes": in_file_order(EC2RDS_UNCHANGED),
        },
        "plan/aws-lambda-drift-delete-update.json": {
            "require_owner_tags": [
                "aws_cloudwatch_event_rule.metrics_schedule",
                "aws_cloudwatch_log_group.log_group",
                "aws_iam_role.lambda_execution_role",
                "aws_lambda_function.lambda",
                "aws_security_group.lambda_sg",
                "aws_ssm_parameter.lambda_sg_id",
            ],
        },
        "plan/aws-noop-update-create-nonascii.json": {
            "require_owner_tags": [
                "aws_iam_role.instance_role",
                "aws_iam_role.lambda_role",
                "aws_security_group.lambda_sg",
                "module.alb.aws_alb.alb",
                "module.alb.aws_alb_target_group.alb",
                "module.alb.aws_security_group.alb",
                "module.lambda_TFUpgradeTest.aws_lambda_function.lambda",
                "module.myapp-asg.aws_autoscaling_group.asg",
                "module.myapp-asg.aws_security_group.sg_asg",
                "module.myapp-asg.module.iam.aws_iam_role.role",
            ],
        },
        "plan/aws-tags-variety.json": {
            "require_owner_tags": [
                "aws_autoscaling_group.example",
                "aws_autoscaling_group.example2",
                "aws_dynamodb_table.basic-dynamodb-table",
            ],
        },
        **FRAGMENTS,
    },
}


# (policy, [(text in the policy, its replacement)], file, expected rules and
# addresses)
RUNS = [
    # Owner and Environment are set on the databases of the modules db_1 and
    # db_2, in tags and tags_all alike; the instances and default VPCs have
    # no tags at all.
    ("policies/aws_required_tags.yaml", [("CostCenter", "Environment")], "plan/aws-ec2-rds-prior-state-tf014.json", {
        "aws_required_tags": in_file_order(EC2RDS_INSTANCES, EC2RDS_VPCS),
    }),
    # The plan replaces its one file: actions ["delete", "create"].
    ("policies/database_deletes.yaml", [('"sql(_flexible)?_server$"', '"sql(_flexible)?_server$|^local_file$"')],
     "plan/local-file-replace.json", {"no_database_deletes": ["local_file.local_file"]}),
    # Environment = "dev" is set three modules down, in module.db.module.db_1.
    ("policies/destroy_guard.yaml", [(":prod", ":dev")], "state/aws-ec2-rds-state-tf014.json", {
        "protect_production": [
            "module.db.module.db_1.module.db_instance.aws_db_instance.this[0]",
            "module.db.module.db_1.module.db_instance.aws_iam_role.enhanced_monitoring[0]",
            "module.db.module.db_1.module.db_option_group.aws_db_option_group.this[0]",
            "module.db.module.db_1.module.db_parameter_group.aws_db_parameter_group.this[0]",
            "module.db.module.db_1.module.db_subnet_group.aws_db_subnet_group.this[0]",
        ],
        "protect_databases": ["module.db.module.db_1.module.db_instance.aws_db_instance.this[0]"],
    }),
]

failures = []


def stage_of(text):
    return re.search(r"^(%s):" % "|".join(STAGE_DIRS), text, re.M).group(1)


def check(pw, what, policy, document, want):
    r = subprocess.run([pw, stage_of(policy.read_text()).replace("_", "-"), str(policy), str(document)],
                       capture_output=True, text=True)
    got = dict(VIOLATION.findall(r.stdout))
    want = {rule: " ".join(listed) for rule, listed in want.items()}
    status = 1 if want else 0
    if r.returncode != status or r.stderr or got != want or (not want and r.stdout != "All policy checks passed.\n"):
        failures.append(f"{what}: status {r.returncode}\n  want {want}\n  got  {got}\n  {r.stdout.strip()} {r.stderr.strip()}")


def main():
    pw = str(pathlib.Path(sys.argv[1]).resolve())
    fixtures = pathlib.Path(sys.argv[2])
    if not fixtures.is_dir():
        print(f"skipped: no Terraform fixtures at {fixtures}")
        return 77
    policies = sorted(str(p.relative_to(EXAMPLES)) for p in EXAMPLES.glob("policies/*.yaml")) + ["demo/policy.yaml"]
    if sorted(EXPECTED) != sorted(policies):
        failures.append(f"EXPECTED lists {sorted(EXPECTED)}, the examples are {policies}")
    runs = 0
    for name, files in sorted(EXPECTED.items()):
        policy = EXAMPLES / name
        if not policy.is_file():
            continue
        folder = STAGE_DIRS[stage_of(policy.read_text())]
        documents = sorted((fixtures / folder).glob("*.json"))
        for f in set(files) - {f"{folder}/{d.name}" for d in documents}:
            failures.append(f"{name}: {f} is not a file of its stage")
        for d in documents:
            check(pw, f"{name} on {folder}/{d.name}", policy, d, files.get(f"{folder}/{d.name}", {}))
            runs += 1
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, edits, f, want) in enumerate(RUNS):
            text = (EXAMPLES / name).read_text()
            for old, new in edits:
                if old not in text:
                    failures.append(f"{name}: run {i} finds no {old!r}")
                text = text.replace(old, new)
            changed = pathlib.Path(tmp, f"{i}.yaml")
            changed.write_text(text)
            check(pw, f"{name} (run {i}) on {f}", changed, fixtures / f, want)
            runs += 1
    for f in failures:
        print(f)
    print(f"{runs} runs of the example policies on real Terraform output:", "FAILED" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
